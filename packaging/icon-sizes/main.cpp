// ulvo-icon-sizes: writes the window icon at the sizes desktops look for in the hicolor theme,
// as <out>/<n>x<n>/apps/<name>.png. Run at build time so the sizes cannot drift from the icon
// the window shows.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: ulvo-icon-sizes SOURCE.png OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QImage icon = QImage(source).convertToFormat(QImage::Format_ARGB32);
    if (icon.isNull()) {
        std::fprintf(stderr, "ulvo-icon-sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int sizePx = QString::fromLocal8Bit(argv[i]).toInt();
        if (sizePx <= 0) {
            std::fprintf(stderr, "ulvo-icon-sizes: \"%s\" is not a size in pixels\n", argv[i]);
            return 2;
        }
        // The icon is flat shapes on whole pixels: whole-number enlargements keep its edges
        // sharp by repeating pixels; reductions are filtered so thin lines do not vanish.
        const bool wholeEnlargement = sizePx >= icon.width() && sizePx % icon.width() == 0;
        const QImage sized =
            icon.scaled(sizePx, sizePx, Qt::IgnoreAspectRatio,
                        wholeEnlargement ? Qt::FastTransformation : Qt::SmoothTransformation);
        const QString folder =
            QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(sizePx);
        const QString file = folder + "/" + QString::fromLocal8Bit(argv[3]) + ".png";
        if (!QDir().mkpath(folder) || !sized.save(file, "PNG")) {
            std::fprintf(stderr, "ulvo-icon-sizes: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
