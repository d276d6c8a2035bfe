#pragma once
// The documents of a run in list order, as the run, the samples and the command line read and
// append them. The window's list implements it over its rows; a plain list of paths serves a
// command line and tests.
#include <QString>
#include <QStringList>
#include <optional>

class DocumentList {
public:
    virtual ~DocumentList() = default;
    virtual int count() const = 0;
    // The path of the row at index (from 0); none when there is no such row (any more).
    virtual std::optional<QString> at(int index) const = 0;
    virtual void append(const QString& path) = 0;

    bool contains(const QString& path) const;
    QStringList paths() const;

    // While a run reads the list it is held: the window takes no edits to it then.
    void hold(bool on) { held_ = on; }
    bool held() const { return held_; }

private:
    bool held_ = false;
};

class DocumentRows : public DocumentList {
public:
    DocumentRows() = default;
    explicit DocumentRows(QStringList rows) : rows_(std::move(rows)) {}

    int count() const override { return int(rows_.size()); }
    std::optional<QString> at(int index) const override;
    void append(const QString& path) override { rows_ << path; }

    QStringList& rows() { return rows_; }

private:
    QStringList rows_;
};
