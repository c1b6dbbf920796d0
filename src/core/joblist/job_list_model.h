#pragma once

#include "core/joblist/job_mark.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace pelvorin {

// The job list: one item per input file, holding its full path, kept in the
// order added. Positions are 1-based, as the run counts them. After a run an
// item may carry a mark of its outcome; the run reads only the paths, and any
// change of the list drops every mark, as they describe the list the run saw.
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

    // Counts the changes of the list: a run's marks belong to one count.
    quint64 revision() const { return m_revision; }
    void setMark(int position, const JobMark &mark);
    void clearMarks();
    JobMark markAt(int position) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void listChanged();

    QStringList m_paths;
    QList<JobMark> m_marks; // empty, or one for each path
    quint64 m_revision = 0;
    QString m_header;
};

} // namespace pelvorin
