#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace pelvorin {

// The job list: one item per input file, holding its full path and nothing
// else, kept in the order added. Positions are 1-based, as the run counts them.
class JobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The one way to append a file: the path goes in unchanged.
    void AddJob(const QString &path);
    void removeAt(int position);
    void clear();
    // Exchanges the texts of two items; nothing between them moves.
    void exchange(int first, int second);

    int count() const { return static_cast<int>(m_paths.size()); }
    // Throws Failure when no item stands at that position.
    QString textAt(int position) const;
    const QStringList &paths() const { return m_paths; }

    void setHeaderText(const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList m_paths;
    QString m_header;
};

} // namespace pelvorin
