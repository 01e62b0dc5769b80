// The library's own error definitions: X(offset from ERR_KUB_BASE, name, template).
// Included by kub/error_code for the accessor declarations and by the
// registry module for their definitions; nothing else should include it.
#define KUB_ERROR_DEFINITIONS(X) \
    X(0, ERR_KUB_ASSERT_ERROR, "Assertion failed: $condition$") \
    X(1, ERR_KUB_UNHANDLED_EXC, "Unknown unhandled exception in critical scope detected") \
    X(2, ERR_KUB_NOMEMORY, "Allocation failed $REASON$") \
    X(3, ERR_KUB_OUTOFRANGE, "Index $IDX$ out of range [$BEG$, $END$)") \
    X(4, ERR_KUB_NOT_REGISTERED, "Registered exception not registered on current thread") \
    X(5, ERR_KUB_INVALID_EXC_SCP, "Invalid critical exception scope detected (in: uncaught $ADDR$, out: no exc)") \
    X(6, ERR_KUB_ITER_INVALID, "Incompatible or invalid iterator") \
    X(7, ERR_KUB_CONVERSION_ERR, "Conversion to $TYPE$ type failed. Value: $VALUE$") \
    X(8, ERR_KUB_INVALID_SORTING, "Invalid sorting") \
    X(9, ERR_KUB_BAD_CAST, "Bad cast $REASON$") \
    X(10, ERR_KUB_BAD_ARGUMENT, "Invalid argument") \
    X(11, ERR_KUB_RVALUE_CAST, "RValue change: $STR$") \
    X(12, ERR_KUB_RANGE, "Range error") \
    X(13, ERR_KUB_RUNTIME, "Runtime error") \
    X(14, ERR_KUB_LOGIC, "Logic error") \
    X(15, ERR_KUB_DOMAIN, "Domain error") \
    X(16, ERR_KUB_LENGTH, "Length error") \
    X(17, ERR_KUB_UNDERFLOW, "Underflow error") \
    X(18, ERR_KUB_BAD_TYPEID, "Null pointer in typeid $REASON$") \
    X(19, ERR_KUB_INVALID_TYPE, "Unexpected enum type $TYP$: $DESRC$") \
    X(20, ERR_KUB_ITER_MISMATCH, "Iterators point to different $CLS$ containers") \
    X(21, ERR_KUB_NULL_POINTER, "Null pointer dereference") \
    X(22, ERR_KUB_BAD_EXCEPTION, "Unexpected exception $REASON$") \
    X(23, ERR_KUB_BAD_WEAK_PTR, "Bad weak_ptr") \
    X(24, ERR_KUB_INT_OVERFLOW, "Integer overflow") \
    X(25, ERR_KUB_TIME_OVERFLOW, "Time overflow \"$MSG$\": $VAL$") \
    X(26, ERR_KUB_TIME_CONVERSION, "Time conversion $SEC$:$MIN$:$HRS$ $DAY$.$MNT$.$YRS$") \
    X(27, ERR_KUB_MEM_ERROR, "Memory corruption: \"$CURRENT$\", expected: \"$EXPECT$\"") \
    X(32, ERR_KUB_INVALID_SYMBOL, "Invalid unicode character") \
    X(33, ERR_KUB_ZIP_BAD_DATA, "Corrupted compressed data") \
    X(34, ERR_KUB_INIT_ERROR, "Initialization error") \
    X(35, ERR_KUB_BUF_OVERFLOW, "Buffer overflow") \
    X(36, ERR_KUB_BUF_UNALIGNED, "Buffer alignment too low") \
    X(37, ERR_KUB_REGEXP, "Regular expression error no.ERR_KUB_REGEXP+$ERR_NO$:$ERR_MSG$") \
    X(87, ERR_KUB_STREAM_FAILURE, "IO stream failed") \
    X(88, ERR_KUB_LOCALE_ERROR, "Locale error: $DESRC$") \
    X(89, ERR_KUB_UNINITLALIZED, "Object not initialized") \
    X(90, ERR_KUB_UNREACHABLE, "Reached unreachable code") \
    X(91, ERR_KUB_NOT_IMPLEMENTED, "Not yet implemented") \
    X(92, ERR_KUB_PURE_VIRTUAL, "Pure virtual method called") \
    X(93, ERR_KUB_ABORT_FLAG_SET, "Abort flag set")
