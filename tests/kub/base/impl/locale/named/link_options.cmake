# The catalog's acquisitions, the platform's category creations and the locale
# allocator pass through the seams of catalog_seam.cpp.
foreach(sym
    _ZN3kub4impl12acquireCtypeERPKcPcP19KubLocale_name_hintPi
    _ZN3kub4impl14acquireNumericERPKcPcP19KubLocale_name_hintPi
    _ZN3kub4impl11acquireTimeERPKcPcP19KubLocale_name_hintPi
    _ZN3kub4impl14acquireCollateERPKcPcP19KubLocale_name_hintPi
    _ZN3kub4impl15acquireMonetaryERPKcPcP19KubLocale_name_hintPi
    _ZN3kub4impl15acquireMessagesERPKcPcP19KubLocale_name_hintPi
    _ZN3kub4impl14acquireCodecvtERPKcPcP19KubLocale_name_hintPi
    _Z22KubLocale_ctype_createPKcP19KubLocale_name_hintPi
    _Z24KubLocale_numeric_createPKcP19KubLocale_name_hintPi
    _Z21KubLocale_time_createPKcP19KubLocale_name_hintPi
    _Z24KubLocale_collate_createPKcP19KubLocale_name_hintPi
    _Z25KubLocale_monetary_createPKcP19KubLocale_name_hintPi
    _Z25KubLocale_messages_createPKcP19KubLocale_name_hintPi
    _ZN3kub4impl6Locale16locale_allocatorEv)
  target_link_options(${name} PRIVATE "LINKER:--wrap=${sym}")
endforeach()
