#include "core/joblist/job_list_model.h"

#include "core/base/failure.h"

namespace pelvorin {

void JobListModel::AddJob(const QString &path)
{
    const int row = count();
    listChanged();
    beginInsertRows(QModelIndex(), row, row);
    m_paths.append(path);
    endInsertRows();
}

void JobListModel::removeAt(int position)
{
    if (position < 1 || position > count())
        return;
    listChanged();
    beginRemoveRows(QModelIndex(), position - 1, position - 1);
    m_paths.removeAt(position - 1);
    endRemoveRows();
}

void JobListModel::clear()
{
    listChanged();
    beginResetModel();
    m_paths.clear();
    endResetModel();
}

void JobListModel::exchange(int first, int second)
{
    if (first == second || first < 1 || second < 1 || first > count() || second > count())
        return;
    listChanged();
    m_paths.swapItemsAt(first - 1, second - 1);
    emit dataChanged(index(first - 1, 0), index(first - 1, 0));
    emit dataChanged(index(second - 1, 0), index(second - 1, 0));
}

void JobListModel::listChanged()
{
    ++m_revision;
    clearMarks();
}

void JobListModel::setMark(int position, const JobMark &mark)
{
    if (position < 1 || position > count())
        return;
    if (m_marks.isEmpty())
        m_marks.resize(count());
    m_marks[position - 1] = mark;
    emit dataChanged(index(position - 1, 0), index(position - 1, 0));
}

void JobListModel::clearMarks()
{
    if (m_marks.isEmpty())
        return;
    m_marks.clear();
    if (count() > 0)
        emit dataChanged(index(0, 0), index(count() - 1, 0));
}

JobMark JobListModel::markAt(int position) const
{
    if (position < 1 || position > m_marks.size())
        return {};
    return m_marks.at(position - 1);
}

QString JobListModel::textAt(int position) const
{
    if (position < 1 || position > count())
        throw Failure(QStringLiteral("Index out of bounds"), ErrorNumber::IndexOutOfBounds);
    return m_paths.at(position - 1);
}

void JobListModel::setHeaderText(const QString &text)
{
    m_header = text;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int JobListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int JobListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant JobListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const QString &path = m_paths.at(index.row());
    if (role == Qt::DisplayRole)
        return path;
    const JobMark mark = markAt(index.row() + 1);
    if (mark.kind == JobMarkKind::None)
        return role == Qt::AccessibleTextRole ? QVariant(path) : QVariant();
    switch (role) {
    case JobMarkRole:
        return static_cast<int>(mark.kind);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return mark.note;
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1, %2").arg(path, mark.summary);
    default:
        return {};
    }
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return m_header;
    return {};
}

Qt::ItemFlags JobListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pelvorin
