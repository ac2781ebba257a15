#include "effects/Processor.h"

namespace qm
{

Processor::~Processor() = default;

} // namespace qm
