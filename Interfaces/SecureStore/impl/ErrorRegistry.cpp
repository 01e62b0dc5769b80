// The secure store's error definitions.
#include "Interfaces/SecureStore/impl/ErrorRegistry.h"

#define SECSTORE_DEFINE_ERROR(component, name, number, text) KUB_DEFINE_ERROR_ACCESSOR(component, name, number, text)
SECSTORE_ERROR_DEFINITIONS(SECSTORE_DEFINE_ERROR)
