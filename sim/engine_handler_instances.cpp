// The handlers of the operation SIM_HANDLER_OPERATION (an Operation name); the build
// compiles this file once per operation.
#include "sim/engine_handler_templates.h"

#ifndef SIM_HANDLER_OPERATION
#error "SIM_HANDLER_OPERATION names the operation whose handlers this object holds"
#endif

namespace sim::engine {

template const std::array<Handler, HANDLERS_PER_OPERATION>& operation_handlers<Operation::SIM_HANDLER_OPERATION>();

}  // namespace sim::engine
