#include "engine/model/EditFileOperations.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

EditFileOperations::EditFileOperations (Edit& e) : edit (e) {}

bool EditFileOperations::writeToFile (const juce::File& file, bool writeQuickBinaryVersion)
{
    if (writeQuickBinaryVersion || file == juce::File())
        return false;

    edit.flushState();

    auto xml = edit.state.createXml();

    if (xml == nullptr || ! file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (file);

    {
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk())
            return false;

        xml->writeTo (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

} // namespace qm::eng
