#pragma once

#include <QString>

#include <exception>
#include <string>

namespace pelvorin {

// A run-time failure as the error report shows it: a description, and where
// known the classic error number.
class Failure : public std::exception {
public:
    explicit Failure(QString description, int number = 0);

    const QString &description() const { return m_description; }
    int number() const { return m_number; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    int m_number;
    std::string m_what;
};

// Error numbers that several places raise.
namespace ErrorNumber {
inline constexpr int TypeMismatch = 13;
inline constexpr int FileNotFound = 53;
inline constexpr int DiskFull = 61;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int DialogBufferTooSmall = 20476;
inline constexpr int IndexOutOfBounds = 35600;
} // namespace ErrorNumber

// The description to show for whatever a statement threw.
QString DescribeCurrentException();

// The one shape a failure travels in, from where it happens to where it is
// shown (a box, a line, a file's reason, the exit status): where it happened
// (a procedure's location as the error report names it, and the statement's
// number; empty and 0 outside a numbered procedure), the error number (0 when
// it has none) and what went wrong.
struct FailureRecord {
    QString location;
    int line = 0;
    int number = 0;
    QString description;
};

// The record of whatever the statement at `line` threw; call it in a catch block.
FailureRecord RecordOfCurrentException(const QString &location = {}, int line = 0);

} // namespace pelvorin
