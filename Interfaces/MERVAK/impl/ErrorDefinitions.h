// The client library's error definitions: the errors of the client interface
// (200001-200505) and of its encoding support (200901). Each accessor builds
// its definition {number, template, name} on first use, links it into the
// template library's registry and returns the same record on every call.
#ifndef MERVAK_IMPL_ERROR_DEFINITIONS_H
#define MERVAK_IMPL_ERROR_DEFINITIONS_H

#include "kub/error_code"

const kub::error_code& MERVAK__ERR_MERVAK_INVALID_PROPKEY();
const kub::error_code& MERVAK__ERR_MERVAK_INVALID_COMMUNICATIONURI();
const kub::error_code& MERVAK__ERR_MERVAK_SESSION_ALREADY_CONNECTED();
const kub::error_code& MERVAK__ERR_MERVAK_SESSION_NOT_CONNECTED();
const kub::error_code& MERVAK__ERR_MERVAK_INVALID_SESSIONID();
const kub::error_code& MERVAK__ERR_MERVAK_PROTOCOL_ERROR();
const kub::error_code& MERVAK__ERR_MERVAK_TARGET_NOT_ONE_LANDSCAPE();
const kub::error_code& MERVAK__ERR_MERVAK_PROTOCOL_ERROR_AUTHENTICATION();
const kub::error_code& MERVAK__ERR_MERVAK_LOGON_CREDENTIAL_MISSING();
const kub::error_code& MERVAK__ERR_MERVAK_REPLY_TOO_LARGE();
const kub::error_code& MERVAK__ERR_MERVAK_CONNECT_TIMEOUT();
const kub::error_code& MERVAK__ERR_MERVAK_TRACESHM_CANNOT_OPEN_FILE();
const kub::error_code& MERVAK__ERR_MERVAK_TRACESHM_ALREADY_ATTACHED();
const kub::error_code& MERVAK__ERR_MERVAK_TRANSACTION_STARTED_ON_OTHER_CONNECTION();
const kub::error_code& MERVAK__ERR_MERVAK_NO_TRANSACTION_STARTED();
const kub::error_code& MERVAK__ERR_MERVAK_NO_PRIMARY_CONNECTION_SET();
const kub::error_code& MERVAK__ERR_MERVAK_NO_XA_TRANSACTION_STARTED();
const kub::error_code& MERVAK__ERR_MERVAK_CONNECTION_NOT_MEMBER_OF_TRANSACTION();
const kub::error_code& support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING();

#endif
