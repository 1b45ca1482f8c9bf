// What a caller of an automation member hears when the member fails: the
// database layer's, the packet decoder's and the variant conversions'
// exceptions become one EOleError named after the member. The application
// server and the work center both answer through it, so a client reads the
// same words from either.
//
// Database texts that may quote row values (ESqlError::Detail) never reach
// the caller: they go to `log`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zentar::appserver {

struct OleErrorWording {
    // Put before the text of a database failure that is not a refusal
    // (the work center says "database error: ").
    std::string databasePrefix;
    // Receives "<member> failed: <the database's own text>" where there is one.
    std::function<void(const std::string&)> log;
};

// Call inside a catch handler. Rethrows the exception in flight as an
// EOleError when it is one of the translated kinds, unchanged otherwise.
[[noreturn]] void RethrowAsOleError(std::string_view member, const OleErrorWording& wording);

}  // namespace zentar::appserver
