/*
 * Feeds a conversion run from a fixed path list and output choice, passes progress to an optional
 * observer, and copies messages to standard error.
 */
#include "headless_host.h"

#include "core/base/failure.h"

#include <cstdio>

namespace pelvorin {

HeadlessHost::HeadlessHost(QStringList jobs, OutputChoice choice)
    : m_jobs(std::move(jobs)), m_choice(std::move(choice))
{
}

QString HeadlessHost::jobText(int position) const
{
    // Positions count from 1, so 0 or anything past the last path throws IndexOutOfBounds.
    if (position < 1 || position > m_jobs.size())
        throw Failure(QStringLiteral("Index out of bounds"), ErrorNumber::IndexOutOfBounds);
    return m_jobs.at(position - 1);
}

void HeadlessHost::setProgressValue(double percent)
{
    m_progress = percent;
    // The observer gets the new value with the last text, and vice versa.
    if (m_observer)
        m_observer(m_progress, m_progressText);
}

void HeadlessHost::setProgressText(const QString &text)
{
    m_progressText = text;
    if (m_observer)
        m_observer(m_progress, m_progressText);
}

MessageAnswer ConsoleDialogs::message(const MessageBoxRequest &request)
{
    m_messages.append(request.text);
    std::fprintf(stderr, "%s: %s\n", qPrintable(request.caption), qPrintable(request.text));
    // The text is kept for messages() before the base class answers.
    return WindowlessDialogs::message(request);
}

} // namespace pelvorin
