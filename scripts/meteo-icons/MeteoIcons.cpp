// Draws one day and one night picture for every icon name of the packaged
// weather symbol table: "<name>.png" and "<name>_n.png", 128 by 128, on a
// transparent ground. Each name is a recipe of a few parts: sun or moon,
// light or dark clouds, rain, snow, hail, lightning, fog, wind, ice.
//
//   tormello-meteo-icons SYMBOLS.csv OUTPUT_DIR [SHEET.png]
//
// With SHEET.png it also writes every picture on one sheet, day above
// night, to look them over.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

struct Recipe {
    int sky = 0;     // 0 none, 1 big sun/moon, 2 small sun/moon behind the cloud
    int clouds = 0;  // 0 none, 1 small light, 2 light, 3 grey pair, 4 dark pair
    int rain = 0;    // drops
    int snow = 0;    // flakes
    int hail = 0;    // stones
    int bolt = 0;    // 0 none, 1 lightning, 2 strong lightning
    int fog = 0;     // bars
    bool wind = false;
    bool ice = false;   // a big ice crystal
    bool veil = false;  // thin high cloud across the sky
    bool drizzle = false;
};

const std::map<std::string, Recipe>& recipes() {
    static const std::map<std::string, Recipe> r = {
        {"sereno", {.sky = 1}},
        {"poco_nuvoloso", {.sky = 1, .clouds = 1}},
        {"parz_nuvoloso", {.sky = 2, .clouds = 2}},
        {"nubi_sparse", {.sky = 2, .clouds = 1}},
        {"velato", {.sky = 1, .veil = true}},
        {"nuvoloso", {.sky = 2, .clouds = 3}},
        {"coperto", {.clouds = 4}},
        {"foschia", {.sky = 1, .fog = 2}},
        {"nebbia", {.fog = 4}},
        {"pioviggine", {.clouds = 3, .rain = 3, .drizzle = true}},
        {"pioggia_debole", {.clouds = 3, .rain = 2}},
        {"pioggia", {.clouds = 3, .rain = 3}},
        {"pioggia_forte", {.clouds = 4, .rain = 5}},
        {"pioggia_sole", {.sky = 2, .clouds = 2, .rain = 2}},
        {"rovesci", {.sky = 2, .clouds = 4, .rain = 3}},
        {"rovesci_forti", {.clouds = 4, .rain = 6}},
        {"rovesci_neve", {.sky = 2, .clouds = 4, .snow = 3}},
        {"temporale", {.clouds = 4, .rain = 2, .bolt = 1}},
        {"temporale_forte", {.clouds = 4, .rain = 4, .bolt = 2}},
        {"grandine", {.clouds = 4, .hail = 5}},
        {"neve_debole", {.clouds = 3, .snow = 2}},
        {"neve", {.clouds = 3, .snow = 3}},
        {"neve_forte", {.clouds = 4, .snow = 5}},
        {"neve_sole", {.sky = 2, .clouds = 2, .snow = 2}},
        {"nevischio", {.clouds = 3, .rain = 2, .snow = 2}},
        {"bufera_neve", {.clouds = 4, .snow = 4, .wind = true}},
        {"gelata", {.sky = 2, .ice = true}},
        {"gelicidio", {.clouds = 3, .rain = 3, .ice = true}},
        {"vento", {.clouds = 1, .wind = true}},
    };
    return r;
}

const QColor SUN(246, 181, 0), SUN_EDGE(226, 140, 0), MOON(242, 230, 160), MOON_EDGE(190, 170, 90);
const QColor DROP(47, 128, 200), FLAKE(70, 140, 215), BOLT(250, 200, 0), BOLT_EDGE(170, 120, 0);

void sun(QPainter& p, QPointF c, double r) {
    p.setPen(QPen(SUN_EDGE, r * 0.12, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(c.x() + std::cos(a) * r * 1.3, c.y() + std::sin(a) * r * 1.3),
                   QPointF(c.x() + std::cos(a) * r * 1.75, c.y() + std::sin(a) * r * 1.75));
    }
    p.setPen(QPen(SUN_EDGE, r * 0.08));
    p.setBrush(SUN);
    p.drawEllipse(c, r, r);
}

void moon(QPainter& p, QPointF c, double r) {
    QPainterPath disc, bite;
    disc.addEllipse(c, r, r);
    bite.addEllipse(QPointF(c.x() + r * 0.55, c.y() - r * 0.35), r * 0.85, r * 0.85);
    p.setPen(QPen(MOON_EDGE, r * 0.08));
    p.setBrush(MOON);
    p.drawPath(disc.subtracted(bite));
}

void cloud(QPainter& p, QPointF at, double w, QColor fill, QColor edge) {
    const double h = w * 0.42;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(at.x(), at.y() + h * 0.45, w, h * 0.55), h * 0.27, h * 0.27);
    path.addEllipse(QPointF(at.x() + w * 0.3, at.y() + h * 0.55), w * 0.2, w * 0.2);
    path.addEllipse(QPointF(at.x() + w * 0.58, at.y() + h * 0.38), w * 0.26, w * 0.26);
    path.addEllipse(QPointF(at.x() + w * 0.82, at.y() + h * 0.65), w * 0.15, w * 0.15);
    p.setPen(QPen(edge, 3));
    p.setBrush(fill);
    p.drawPath(path.simplified());
}

void flake(QPainter& p, QPointF c, double r, QColor colour) {
    p.setPen(QPen(colour, std::max(2.0, r * 0.22), Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const double a = i * M_PI / 3 + M_PI / 2;
        p.drawLine(QPointF(c.x() - std::cos(a) * r, c.y() - std::sin(a) * r),
                   QPointF(c.x() + std::cos(a) * r, c.y() + std::sin(a) * r));
    }
}

void crystal(QPainter& p, QPointF c, double r) {
    flake(p, c, r, QColor(120, 190, 235));
    p.setPen(QPen(QColor(120, 190, 235), r * 0.12, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3 + M_PI / 2;
        const QPointF mid(c.x() + std::cos(a) * r * 0.6, c.y() + std::sin(a) * r * 0.6);
        for (double side : {-1.0, 1.0}) {
            const double b = a + side * M_PI / 4;
            p.drawLine(mid,
                       QPointF(mid.x() + std::cos(b) * r * 0.3, mid.y() + std::sin(b) * r * 0.3));
        }
    }
}

QImage draw(const Recipe& r, bool night) {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const bool hasCloud = r.clouds > 0;
    const double cloudTop = (r.rain || r.snow || r.hail || r.bolt) ? 22 : 40;
    if (r.sky == 1) {
        const QPointF c = hasCloud ? QPointF(50, 44) : QPointF(64, r.fog ? 50 : 64);
        night ? moon(p, c, hasCloud ? 22 : 30) : sun(p, c, hasCloud ? 20 : 26);
    } else if (r.sky == 2) {
        night ? moon(p, QPointF(42, 36), 18) : sun(p, QPointF(42, 36), 16);
    }
    if (night && r.sky == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 230, 130));
        for (QPointF star : {QPointF(18, 18), QPointF(108, 14), QPointF(100, 34)})
            p.drawEllipse(star, 3, 3);
    }
    if (r.veil) {
        p.setPen(QPen(QColor(200, 212, 226, 220), 7, Qt::SolidLine, Qt::RoundCap));
        for (double y : {54.0, 68.0, 82.0}) p.drawLine(QPointF(22, y), QPointF(106, y));
    }
    const QColor light = night ? QColor(214, 222, 232) : QColor(255, 255, 255);
    const QColor grey = night ? QColor(150, 162, 178) : QColor(190, 202, 214);
    const QColor dark = night ? QColor(96, 108, 124) : QColor(120, 134, 150);
    const QColor edge = night ? QColor(70, 82, 98) : QColor(120, 140, 162);
    switch (r.clouds) {
        case 1:
            cloud(p, QPointF(54, r.wind ? 14 : cloudTop + 18), 60, light, edge);
            break;
        case 2:
            cloud(p, QPointF(30, cloudTop + 6), 84, light, edge);
            break;
        case 3:
            cloud(p, QPointF(40, cloudTop - 8), 72, grey, edge);
            cloud(p, QPointF(14, cloudTop + 6), 90, light, edge);
            break;
        case 4:
            cloud(p, QPointF(40, cloudTop - 8), 72, grey, edge);
            cloud(p, QPointF(14, cloudTop + 6), 90, dark, edge.darker(130));
            break;
        default:
            break;
    }
    const double below = cloudTop + 6 + 90 * 0.42 + 8;
    if (r.bolt) {
        const double s = r.bolt == 2 ? 1.25 : 1.0;
        QPolygonF bolt({QPointF(64, below - 8), QPointF(64 - 14 * s, below + 20 * s),
                        QPointF(62, below + 20 * s), QPointF(56, below + 44 * s),
                        QPointF(64 + 16 * s, below + 10 * s), QPointF(66, below + 10 * s),
                        QPointF(74, below - 8)});
        p.setPen(QPen(BOLT_EDGE, 2));
        p.setBrush(BOLT);
        p.drawPolygon(bolt);
    }
    auto spots = [&](int n) {
        std::vector<QPointF> out;
        const double span = 84, left = 64 - span / 2;
        for (int i = 0; i < n; ++i)
            out.emplace_back(left + span * (i + 0.5) / n, below + 6 + (i % 2) * 14);
        return out;
    };
    if (r.rain) {
        p.setPen(QPen(DROP, r.drizzle ? 4 : 5, Qt::SolidLine, Qt::RoundCap));
        int i = 0;
        for (QPointF at : spots(r.rain + r.snow)) {
            if (r.snow && i++ % 2 == 1) continue;
            if (r.drizzle)
                p.drawPoint(at);
            else
                p.drawLine(at, QPointF(at.x() - 5, at.y() + 14));
        }
    }
    if (r.snow) {
        int i = 0;
        for (QPointF at : spots(r.rain + r.snow)) {
            if (r.rain && i++ % 2 == 0) continue;
            flake(p, QPointF(at.x(), at.y() + 6), 8, FLAKE);
        }
    }
    if (r.hail) {
        p.setPen(QPen(QColor(90, 120, 150), 2));
        p.setBrush(QColor(235, 244, 252));
        for (QPointF at : spots(r.hail)) p.drawEllipse(QPointF(at.x(), at.y() + 6), 6, 6);
    }
    if (r.fog) {
        p.setPen(QPen(night ? QColor(150, 162, 178) : QColor(170, 182, 196), 8, Qt::SolidLine,
                      Qt::RoundCap));
        const double top = r.sky ? 78 : 40;
        for (int i = 0; i < r.fog; ++i) {
            const double inset = (i % 2) * 14;
            p.drawLine(QPointF(18 + inset, top + i * 16),
                       QPointF(110 - (1 - i % 2) * 10, top + i * 16));
        }
    }
    if (r.wind) {
        p.setPen(QPen(QColor(80, 130, 180), 6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const double top = r.clouds == 4 ? 96 : 56;
        for (int i = 0; i < 3; ++i) {
            QPainterPath gust;
            const double y = top + i * 12 - (r.clouds == 4 ? 6 : 0);
            gust.moveTo(14 + i * 8, y);
            gust.cubicTo(50, y - 10, 80, y + 10, 112 - i * 10, y - 2);
            p.drawPath(gust);
        }
    }
    if (r.ice) crystal(p, r.clouds ? QPointF(96, 100) : QPointF(70, 74), r.clouds ? 16 : 34);
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SYMBOLS.csv OUTPUT_DIR [SHEET.png]\n", argv[0]);
        return 2;
    }
    QFile csv(QString::fromUtf8(argv[1]));
    if (!csv.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QTextStream in(&csv);
    const QStringList header = in.readLine().split(';');
    const int column = header.indexOf("zz_icone");
    if (column < 0) {
        std::fprintf(stderr, "no zz_icone column\n");
        return 1;
    }
    std::set<std::string> names;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(';');
        if (fields.size() > column && !fields[column].trimmed().isEmpty())
            names.insert(fields[column].trimmed().toStdString());
    }
    QDir().mkpath(QString::fromUtf8(argv[2]));
    int missing = 0;
    for (const std::string& name : names) {
        auto it = recipes().find(name);
        if (it == recipes().end()) {
            std::fprintf(stderr, "no drawing for %s\n", name.c_str());
            ++missing;
            continue;
        }
        for (bool night : {false, true}) {
            const QString file = QString::fromUtf8(argv[2]) + "/" +
                                 QString::fromStdString(name).toLower() + (night ? "_n" : "") +
                                 ".png";
            if (!draw(it->second, night).save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", file.toUtf8().constData());
                return 1;
            }
        }
    }
    if (argc == 4) {
        const int across = 10, rows = (static_cast<int>(names.size()) + across - 1) / across;
        QImage sheet(across * 132, rows * 264, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(222, 232, 242));
        QPainter p(&sheet);
        int i = 0;
        for (const std::string& name : names) {
            auto it = recipes().find(name);
            if (it == recipes().end()) continue;
            const int x = (i % across) * 132, y = (i / across) * 264;
            p.fillRect(x, y + 132, 132, 132, QColor(40, 56, 84));
            p.drawImage(x + 2, y + 2, draw(it->second, false));
            p.drawImage(x + 2, y + 134, draw(it->second, true));
            ++i;
        }
        p.end();
        sheet.save(QString::fromUtf8(argv[3]), "PNG");
    }
    std::printf("%zu icons, day and night\n", names.size() - missing);
    return missing ? 1 : 0;
}
