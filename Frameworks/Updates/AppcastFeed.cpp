/*
 * Turns appcast XML into a list of update items with a streaming reader. An item is built up
 * between its start and end tags from the enclosure's attributes and from child elements, then
 * kept only if it has a download URL and a version. Values are taken in document order, so a later
 * one replaces an earlier one for the same field.
 */
#include "Frameworks/Updates/AppcastFeed.h"

#include <QXmlStreamReader>

namespace pelorin::updates {

namespace {

// The enum value becomes the numeric code within the "UpdateFeed" domain.
Error feedError(FeedError kind, std::string what) { return Error{"UpdateFeed", int(kind), std::move(what)}; }

std::string text(QStringView s) { return s.toString().toStdString(); }

// Attributes are matched by local name so any prefix bound to the appcast namespace works.
std::optional<std::string> attribute(const QXmlStreamAttributes& attrs, const char* localName) {
    for (const auto& a : attrs)
        if (a.name() == QLatin1String(localName)) return text(a.value());
    return std::nullopt;
}

void readEnclosure(const QXmlStreamAttributes& attrs, UpdateItem& item) {
    if (auto url = attribute(attrs, "url")) item.downloadURL = *url;
    if (auto v = attribute(attrs, "version")) item.version = *v;
    if (auto v = attribute(attrs, "shortVersionString")) item.displayVersion = *v;
    if (auto v = attribute(attrs, "edSignature")) item.edSignature = *v;
    if (auto v = attribute(attrs, "length")) {
        bool ok = false;
        qlonglong n = QString::fromStdString(*v).toLongLong(&ok);
        // Text that isn't a number, overflows or is negative leaves the length as it was.
        if (ok && n >= 0) item.length = n;
    }
}

bool usable(const UpdateItem& item) { return !item.downloadURL.empty() && !item.version.empty(); }

}  // namespace

Result<std::vector<UpdateItem>> parseAppcast(std::string_view xml) {
    QXmlStreamReader reader(QByteArray(xml.data(), qsizetype(xml.size())));
    std::vector<UpdateItem> items;
    std::optional<UpdateItem> current;
    // A parse error also makes atEnd() true, so broken XML ends the loop; the error is looked at
    // afterwards.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("item")) {
                current = UpdateItem{};
            } else if (current && name == QLatin1String("enclosure")) {
                // Requiring `current` keeps the channel's own title, which stands outside the
                // items, from being read.
                readEnclosure(reader.attributes(), *current);
            } else if (current && name == QLatin1String("title")) {
                // readElementText() moves on to the closing tag and by default raises a parse
                // error on a nested element, which makes the whole feed malformed.
                current->title = text(reader.readElementText());
            } else if (current && name == QLatin1String("version")) {
                current->version = text(reader.readElementText().trimmed());
            } else if (current && name == QLatin1String("shortVersionString")) {
                current->displayVersion = text(reader.readElementText().trimmed());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && current) {
            // Without a short version text, the version itself is shown: "120" alone gives "120"
            // for both.
            if (current->displayVersion.empty()) current->displayVersion = current->version;
            if (usable(*current)) items.push_back(std::move(*current));
            current.reset();
        }
    }
    // Checked before the items, so a feed cut off halfway gives an error and not the items read up
    // to then.
    if (reader.hasError()) return feedError(FeedError::malformed, "update feed is not valid XML: " + text(reader.errorString()));
    if (items.empty()) return feedError(FeedError::noItems, "update feed lists no usable update");
    return items;
}

}  // namespace pelorin::updates
