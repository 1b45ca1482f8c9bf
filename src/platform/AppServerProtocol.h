// The members by which a client reaches the providers of an application
// server object ("COPIS01S.Class1"). The same calls work on the in-process
// object and on a proxy whose calls travel over TCP (TSocketConnection).
//
//   AS_DataRequest(provider, request) -> the provider's answer
//       request: for "pvdMain" [condition, order] (texts); the server checks
//       the condition now and refuses a bad one with an error.
//   AS_GetRecords(provider, count, position, request) -> [packet, rows]
//       count: rows wanted (-1 all, 0 only the layout); position: rows the
//       client already holds for this request; request: as sent with
//       AS_DataRequest. packet: a data packet (byte array); rows: integer.
//       A session keeps one open cursor per provider, so reading on from
//       where the last packet stopped costs no new query.
//   AS_ApplyUpdates(provider, delta, maxErrors) -> [errors, errorCount]
//       delta: a delta packet; errors: Empty, or an error packet holding
//       every refused row with the reason. The delta is applied in one
//       database transaction; when errorCount exceeds maxErrors (-1: no
//       limit) nothing is written.
//
//   StatusTransaction(P, [component, transaction]) -> [done, ReturnSeq,
//       ErrorCode, ResultDesc, ErrorDescript]: a document's status change
//       (confirm "DO", unconfirm "UNDO", invalidate "VOID", cancel the
//       invalidation "UNVOID") in one database transaction. P is the packet of
//       "TransManagerC.Class1"'s DoIt2; a refusal answers done = false with
//       ResultDesc = ["E", message code, [arguments]] and the message text.
//   StatusCheck(P, [component, transaction]) -> the same answer, nothing
//       written: the check of "TransManagerC.Class1"'s DoCheck before a
//       document is sent for approval (also refused when already queued).
//
// Providers: "pvdMain" (documents of "M11_TABLE" with their lines nested in
// the field "qryBody"), "pvdColor" (read-only: the request of "pvdMain"; per
// document its key and one colour text per coloured component of the
// program's colour definition, the lines' colours nested in "qryBodyColor"),
// "pvdConSave" (saved query schemes of the user and program named with
// "LoadTable").
#pragma once

namespace zentar::appserver_protocol {

constexpr const char* kServerProgId = "COPIS01S.Class1";
constexpr int kDefaultPort = 211;

constexpr const char* kDataRequest = "AS_DataRequest";
constexpr const char* kGetRecords = "AS_GetRecords";
constexpr const char* kApplyUpdates = "AS_ApplyUpdates";
constexpr const char* kStatusTransaction = "StatusTransaction";
constexpr const char* kStatusCheck = "StatusCheck";

constexpr const char* kProviderMain = "pvdMain";
constexpr const char* kProviderConSave = "pvdConSave";
constexpr const char* kLinesField = "qryBody";
constexpr const char* kProviderColor = "pvdColor";
constexpr const char* kLineColorsField = "qryBodyColor";

}  // namespace zentar::appserver_protocol
