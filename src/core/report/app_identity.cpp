/*
 * Holds the caption for boxes in a function-local static that starts as the full product name
 * until SetApplicationTitle stores the shortened form.
 */
#include "core/report/app_identity.h"

#include "core/report/dialogs.h"

namespace pelvorin {

namespace {

QString &StoredTitle()
{
    static QString title = ProductName;
    return title;
}

} // namespace

QString ApplicationTitleFor(const QString &productName)
{
    QString text = productName;
    // Runs at least once: "Big Red Tool" (12 characters) loses only "Tool".
    do {
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
        if (blank < 0)
            break;
        text = text.left(blank);
    } while (text.size() > 40);
    return text;
}

void SetApplicationTitle()
{
    StoredTitle() = ApplicationTitleFor(ProductName);
}

QString ApplicationTitle()
{
    return StoredTitle();
}

void ShowPlainMessage(Dialogs &dialogs, const QString &text)
{
    dialogs.message({text, ApplicationTitle(), MessageIcon::NoIcon, MessageButtons::Ok});
}

} // namespace pelvorin
