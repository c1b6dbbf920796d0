#include "core/joblist/job_list_model.h"

#include "core/base/failure.h"

namespace pelvorin {

void JobListModel::AddJob(const QString &path)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_paths.append(path);
    endInsertRows();
}

void JobListModel::removeAt(int position)
{
    if (position < 1 || position > count())
        return;
    beginRemoveRows(QModelIndex(), position - 1, position - 1);
    m_paths.removeAt(position - 1);
    endRemoveRows();
}

void JobListModel::clear()
{
    beginResetModel();
    m_paths.clear();
    endResetModel();
}

void JobListModel::exchange(int first, int second)
{
    if (first == second || first < 1 || second < 1 || first > count() || second > count())
        return;
    m_paths.swapItemsAt(first - 1, second - 1);
    emit dataChanged(index(first - 1, 0), index(first - 1, 0));
    emit dataChanged(index(second - 1, 0), index(second - 1, 0));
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
    if (role == Qt::DisplayRole)
        return m_paths.at(index.row());
    return {};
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
