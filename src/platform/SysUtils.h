// Exceptions and small system services shared by every module of the suite.
// Every type here lives in the platform library so that an exception thrown in
// a plug-in is caught by type in the shell (one copy of the type information).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Types of the platform package keep default visibility, so that modules
// built with hidden visibility share their type information.
#define ZENTAR_API __attribute__((visibility("default")))

namespace zentar {

// Base of every error the framework raises. The message is text in the
// process ANSI code page (ASCII for the platform's own messages).
class ZENTAR_API Exception : public std::exception {
public:
    explicit Exception(std::string message);
    ~Exception() override;
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// The silent abort: abandons the current operation without a message.
class ZENTAR_API EAbort : public Exception {
public:
    EAbort();
};

class ZENTAR_API EConvertError : public Exception {
public:
    using Exception::Exception;
};

class ZENTAR_API EInOutError : public Exception {
public:
    using Exception::Exception;
};

// Raised by an object that does not answer a member, or by object creation.
class ZENTAR_API EOleError : public Exception {
public:
    using Exception::Exception;
};

class ZENTAR_API EOleSysError : public EOleError {
public:
    using EOleError::EOleError;
};

// Raises the silent abort.
[[noreturn]] void Abort();

// The logged-on user's login name (the Windows user name of the original).
std::string GetLoginName();

// The system temporary folder, without a trailing separator.
std::string GetTempFolder();

// Full file name of the shared object or executable that contains `address`.
std::string ModuleFileNameOf(const void* address);

// Full file name of the running executable.
std::string ExecutableFileName();

// True exactly for the text "127.0.0.1": the address at which a client creates
// the application server in its own process, and the only address a server
// without a shared secret may listen on. A plain text comparison: host names
// and other spellings of a loopback address give false, so that nothing that
// resolves elsewhere is ever taken for "this machine".
bool IsLoopbackAddress(std::string_view address);

}  // namespace zentar
