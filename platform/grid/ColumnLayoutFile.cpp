#include "ColumnLayoutFile.h"

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <cmath>

namespace grid {

namespace {

// The program's name for its layouts, which its build gives: the files already written carry it.
#ifndef PLATFORM_GRID_LAYOUT_FORMAT
#error "the build names the column layout's format (PLATFORM_GRID_LAYOUT_FORMAT)"
#endif
const QString kFormat = QStringLiteral(PLATFORM_GRID_LAYOUT_FORMAT);
constexpr int kVersion = 1;
constexpr int kMaxWidth = 10000;
constexpr int kMaxColumns = 1000;
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

QString MarkerName(TSortMarkerEh marker)
{
    switch (marker) {
    case smDownEh:
        return QStringLiteral("down");
    case smUpEh:
        return QStringLiteral("up");
    case smNoneEh:
        break;
    }
    return QStringLiteral("none");
}

[[noreturn]] void Invalid(const QString &reason)
{
    throw vcl::Exception(reason);
}

QString Where(int column, const QString &key)
{
    return QStringLiteral("column %1, \"%2\"").arg(column + 1).arg(key);
}

int ReadInteger(const QJsonObject &object, const QString &key, int fallback, int column)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return fallback;
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::floor(number) != number || std::abs(number) > 1e9)
        Invalid(QStringLiteral("%1 is not a whole number").arg(Where(column, key)));
    return static_cast<int>(number);
}

bool ReadBool(const QJsonObject &object, const QString &key, bool fallback, int column)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return fallback;
    if (!value.isBool())
        Invalid(QStringLiteral("%1 is not true or false").arg(Where(column, key)));
    return value.toBool();
}

QString ReadString(const QJsonObject &object, const QString &key, int column)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return QString();
    if (!value.isString())
        Invalid(QStringLiteral("%1 is not a text").arg(Where(column, key)));
    return value.toString();
}

std::unique_ptr<TColumnEh> ReadColumn(const QJsonValue &value, int index, int count)
{
    if (!value.isObject())
        Invalid(QStringLiteral("column %1 is not an object").arg(index + 1));
    const QJsonObject object = value.toObject();
    auto column = std::make_unique<TColumnEh>();

    if (!object.value(QStringLiteral("field")).isString())
        Invalid(QStringLiteral("%1 is missing or not a text").arg(Where(index, QStringLiteral("field"))));
    column->FieldName = object.value(QStringLiteral("field")).toString();
    if (column->FieldName.trimmed().isEmpty())
        Invalid(QStringLiteral("column %1 has an empty field name").arg(index + 1));

    column->Width = ReadInteger(object, QStringLiteral("width"), -1, index);
    if (column->Width < -1 || column->Width > kMaxWidth)
        Invalid(QStringLiteral("%1 is %2, outside -1..%3").arg(Where(index, QStringLiteral("width"))).arg(column->Width).arg(kMaxWidth));
    column->Visible = ReadBool(object, QStringLiteral("visible"), true, index);

    const QJsonValue titleValue = object.value(QStringLiteral("title"));
    if (titleValue.isUndefined())
        return column;
    if (!titleValue.isObject())
        Invalid(QStringLiteral("%1 is not an object").arg(Where(index, QStringLiteral("title"))));
    const QJsonObject title = titleValue.toObject();
    column->Title.Caption = ReadString(title, QStringLiteral("caption"), index);
    column->Title.TitleButton = ReadBool(title, QStringLiteral("titleButton"), true, index);

    const QJsonValue marker = title.value(QStringLiteral("sortMarker"));
    if (!marker.isUndefined()) {
        const QString name = marker.isString() ? marker.toString() : QString();
        if (name == QLatin1String("none"))
            column->Title.SortMarker = smNoneEh;
        else if (name == QLatin1String("down"))
            column->Title.SortMarker = smDownEh;
        else if (name == QLatin1String("up"))
            column->Title.SortMarker = smUpEh;
        else
            Invalid(QStringLiteral("%1 is not \"none\", \"down\" or \"up\"").arg(Where(index, QStringLiteral("sortMarker"))));
    }
    column->Title.SortIndex = ReadInteger(title, QStringLiteral("sortIndex"), 0, index);
    if (column->Title.SortIndex < 0 || column->Title.SortIndex > count)
        Invalid(QStringLiteral("%1 is %2, outside 0..%3").arg(Where(index, QStringLiteral("sortIndex"))).arg(column->Title.SortIndex).arg(count));
    return column;
}

// The column layout file is read only when it is a regular file (vcl::OpenRegularFile says why).
void OpenRegularFile(QFile &file, const QString &path)
{
    QString why;
    if (!vcl::OpenRegularFile(file, path, &why))
        throw vcl::Exception(QStringLiteral("Cannot read the column layout from \"%1\": %2").arg(path, why));
}

} // namespace

QByteArray ColumnLayoutToJson(const TColumnsEh &columns)
{
    QJsonArray list;
    for (const auto &column : columns) {
        QJsonObject title;
        title.insert(QStringLiteral("caption"), column->Title.Caption);
        title.insert(QStringLiteral("titleButton"), column->Title.TitleButton);
        title.insert(QStringLiteral("sortMarker"), MarkerName(column->Title.SortMarker));
        title.insert(QStringLiteral("sortIndex"), column->Title.SortIndex);
        QJsonObject entry;
        entry.insert(QStringLiteral("field"), column->FieldName);
        entry.insert(QStringLiteral("width"), column->Width);
        entry.insert(QStringLiteral("visible"), column->Visible);
        entry.insert(QStringLiteral("title"), title);
        list.append(entry);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("version"), kVersion);
    root.insert(QStringLiteral("columns"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TColumnsEh::Storage ColumnLayoutFromJson(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        Invalid(QStringLiteral("not a valid layout document (%1 at offset %2)").arg(error.errorString()).arg(error.offset));
    if (!json.isObject())
        Invalid(QStringLiteral("not a layout document: the top level is not an object"));
    const QJsonObject root = json.object();
    if (root.value(QStringLiteral("format")).toString() != kFormat)
        Invalid(QStringLiteral("not a column layout (the format is not \"%1\")").arg(kFormat));
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble())
        Invalid(QStringLiteral("the layout has no version number"));
    if (version.toDouble() != kVersion)
        Invalid(QStringLiteral("the layout has version %1; this program reads version %2").arg(version.toDouble()).arg(kVersion));
    const QJsonValue list = root.value(QStringLiteral("columns"));
    if (!list.isArray())
        Invalid(QStringLiteral("the layout has no list of columns"));
    const QJsonArray array = list.toArray();
    if (array.size() > kMaxColumns)
        Invalid(QStringLiteral("the layout has %1 columns, more than %2").arg(array.size()).arg(kMaxColumns));

    TColumnsEh::Storage columns;
    QSet<QString> fields;
    for (int i = 0; i < array.size(); ++i) {
        auto column = ReadColumn(array.at(i), i, static_cast<int>(array.size()));
        const QString key = column->FieldName.toCaseFolded();
        if (fields.contains(key))
            Invalid(QStringLiteral("the field \"%1\" appears in more than one column").arg(column->FieldName));
        fields.insert(key);
        columns.push_back(std::move(column));
    }
    return columns;
}

void WriteColumnLayoutFile(const QString &path, const TColumnsEh &columns)
{
    // The new layout replaces a regular file (through a link to one, the file it names) or stands where
    // nothing is; a FIFO, a device, a socket or a folder in its place is left alone.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        throw vcl::Exception(QStringLiteral("Cannot write the column layout to \"%1\": %2").arg(path, vcl::NotARegularFile(target)));
    const QByteArray document = ColumnLayoutToJson(columns);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw vcl::Exception(QStringLiteral("Cannot write the column layout to \"%1\": %2").arg(path, file.errorString()));
    if (file.write(document) != document.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw vcl::Exception(QStringLiteral("Cannot write the column layout to \"%1\": %2").arg(path, reason));
    }
    if (!file.commit())
        throw vcl::Exception(QStringLiteral("Cannot write the column layout to \"%1\": %2").arg(path, file.errorString()));
}

TColumnsEh::Storage ReadColumnLayoutFile(const QString &path)
{
    QFile file;
    OpenRegularFile(file, path);
    if (file.size() > kMaxFileSize)
        throw vcl::Exception(QStringLiteral("Cannot read the column layout from \"%1\": the file is larger than %2 bytes").arg(path).arg(kMaxFileSize));
    const QByteArray document = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw vcl::Exception(QStringLiteral("Cannot read the column layout from \"%1\": %2").arg(path, file.errorString()));
    try {
        return ColumnLayoutFromJson(document);
    } catch (const vcl::Exception &e) {
        throw vcl::Exception(QStringLiteral("Cannot read the column layout from \"%1\": %2").arg(path, e.Message()));
    }
}

} // namespace grid
