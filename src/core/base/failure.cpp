/*
 * Implements Failure, and turns whatever exception is in flight into text or a FailureRecord by
 * rethrowing it inside a try block.
 */
#include "core/base/failure.h"

#include <new>

namespace pelvorin {

Failure::Failure(QString description, int number)
    : m_description(std::move(description)), m_number(number), m_what(m_description.toStdString())
{
}

QString DescribeCurrentException()
{
    try {
        // This must run inside a catch handler; a bare throw with no active exception calls
        // std::terminate.
        throw;
    } catch (const Failure &failure) {
        return failure.description();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

FailureRecord RecordOfCurrentException(const QString &location, int line)
{
    int number = 0;
    try {
        throw;
    } catch (const Failure &failure) {
        // Only a Failure carries an error number, so anything else records 0.
        number = failure.number();
    } catch (...) {
    }
    return {location, line, number, DescribeCurrentException()};
}

} // namespace pelvorin
