/*
 * Expands the error table into the definitions of the accessors that the header declares.
 */
#include "runtime/impl/RuntimeErrors.h"

RUNTIME_ERROR_DEFINITIONS(KUB_DEFINE_ERROR_ACCESSOR)
