#pragma once

#include "core/joblist/job_mark.h"

#include <QIcon>
#include <QStyledItemDelegate>

namespace pelvorin {

// The symbol of a mark, drawn by the program at every size it is shown in:
// a tick, a triangle with "!", a cross, "=" and a dash differ in shape, not
// only in colour.
QIcon JobMarkIcon(JobMarkKind kind);

// Shows each item's mark as its icon, in front of the path.
class JobMarkDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace pelvorin
