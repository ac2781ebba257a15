#pragma once

#include "effects/Processor.h"

#include <functional>
#include <memory>

namespace qm::effects
{

/** Makes a new, independent processor on every call. */
using ProcessorCreator = std::function<std::unique_ptr<Processor>()>;

/** The creator of the effect's processor. Ids of the first set come from the table in
    ProcessorFactory.cpp, every other id from makeExtraProcessor(); an id that neither knows
    gets a pass-through. The result is never empty. */
ProcessorCreator makeProcessor (const juce::String& effectId);

/** The creator for one processor class: a lambda without captures that value-initialises a new T. */
template <typename ProcessorType>
ProcessorCreator factory()
{
    return [] { return std::unique_ptr<Processor> (std::make_unique<ProcessorType>()); };
}

/** One row of a factory table. A processor is added by pointing its effect's row at factory<ItsClass>;
    a row whose makeCreator is null has no processor yet and is skipped. */
struct ProcessorRow
{
    const char* effectId;
    ProcessorCreator (*makeCreator)();
};

/** The creator of the first row that names effectId exactly and has a processor, or an empty function. */
ProcessorCreator creatorFromRows (const ProcessorRow* rows, size_t numRows, const juce::String& effectId);

template <size_t numRows>
ProcessorCreator creatorFromRows (const ProcessorRow (&rows)[numRows], const juce::String& effectId)
{
    return creatorFromRows (rows, numRows, effectId);
}

} // namespace qm::effects
