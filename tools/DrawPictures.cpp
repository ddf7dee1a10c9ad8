// Draws the button pictures of src/ui/resources/images; run by hand when a picture changes:
//   cmake -B build -DVAULTRIX_TOOLS=ON && cmake --build build --target draw-pictures
//   QT_QPA_PLATFORM=offscreen build/bin/draw-pictures src/ui/resources/images
// Pictures are drawn at twice the size they are shown, so they stay sharp on dense screens.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {
const QColor Blue(0x34, 0x9E, 0xC8);
const QColor DarkBlue(0x2B, 0x88, 0xAE);
const QColor Grey(0x6B, 0x7C, 0x88);
const QColor LightGrey(0xB4, 0xC2, 0xCB);
const QColor Red(0xD9, 0x53, 0x4F);
const QColor White(Qt::white);

QString Folder;

// Creates a transparent AWidth by AHeight canvas, lets APaint draw on it with antialiasing, then
// saves it as Folder/AName.png, so the name passed in is the file name without extension.
void Draw(const QString &AName, int AWidth, int AHeight, const std::function<void(QPainter &)> &APaint)
{
    QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixel data uninitialised, so this fill is what makes every pixel APaint
    // leaves untouched transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    APaint(painter);
    // The painter is ended before saving so the image is no longer being painted on when it is
    // written out.
    painter.end();
    image.save(Folder + QLatin1Char('/') + AName + QLatin1String(".png"));
}

QPen Stroke(const QColor &AColor, qreal AWidth)
{
    // Half of the width lies on each side of the line. For example, a 5-wide stroke along y=54
    // covers y 51.5 to 56.5, which is why shapes keep a few pixels from the canvas edge.
    return QPen(AColor, AWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws in 64 by 64 coordinates. The roof is an open polyline peaking at (32,10), and the walls
// are open at the top so they meet the roof. The filled door spans x 27 to 37, centred on 32, and
// stands on the floor line at y 54.
void House(QPainter &APainter, const QColor &AColor)
{
    APainter.setPen(Stroke(AColor, 5));
    APainter.setBrush(Qt::NoBrush);
    QPainterPath roof;
    roof.moveTo(8, 31);
    roof.lineTo(32, 10);
    roof.lineTo(56, 31);
    APainter.drawPath(roof);
    QPainterPath body;
    body.moveTo(15, 26);
    body.lineTo(15, 54);
    body.lineTo(49, 54);
    body.lineTo(49, 26);
    APainter.drawPath(body);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(AColor);
    APainter.drawRoundedRect(QRectF(27, 37, 10, 17), 2, 2);
}

// Draws in 64 by 64 coordinates, and callers scale it down. The closed outline runs from the tip
// at (14,50) up the slanted body. The extra line parallels the (42,14)-(50,22) end to mark off a
// band.
void Pencil(QPainter &APainter, const QColor &AColor)
{
    APainter.setPen(Stroke(AColor, 5));
    APainter.setBrush(Qt::NoBrush);
    QPainterPath pencil;
    pencil.moveTo(14, 50);
    pencil.lineTo(16, 40);
    pencil.lineTo(42, 14);
    pencil.lineTo(50, 22);
    pencil.lineTo(24, 48);
    pencil.closeSubpath();
    APainter.drawPath(pencil);
    APainter.drawLine(QPointF(36, 20), QPointF(44, 28));
}

// Draws in 64 by 64 coordinates. The can narrows from x 17..47 at the lid line to x 20..44 at the
// bottom, with two upright ribs inside.
void Bin(QPainter &APainter, const QColor &AColor)
{
    APainter.setPen(Stroke(AColor, 5));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawLine(QPointF(12, 17), QPointF(52, 17));
    APainter.drawLine(QPointF(26, 10), QPointF(38, 10));
    QPainterPath can;
    can.moveTo(17, 17);
    can.lineTo(20, 54);
    can.lineTo(44, 54);
    can.lineTo(47, 17);
    APainter.drawPath(can);
    APainter.drawLine(QPointF(28, 26), QPointF(28, 45));
    APainter.drawLine(QPointF(36, 26), QPointF(36, 45));
}

// A database drum, the body of the two home pictures; 120 by 100 canvas.
void Drum(QPainter &APainter, const QColor &AColor)
{
    // The top ellipse spans y 14..34 with its middle at 24. The body starts there, drops to y 76,
    // the middle of the bottom ellipse (66..86), then sweeps its lower half. It climbs the right
    // side and follows the top ellipse's lower half clockwise (sweep -180) back to the start. The
    // lighter top is painted over it afterwards.
    const QRectF top(14, 14, 62, 20);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(AColor);
    QPainterPath body;
    body.moveTo(14, 24);
    body.lineTo(14, 76);
    body.arcTo(QRectF(14, 66, 62, 20), 180, 180);
    body.lineTo(76, 24);
    body.arcTo(top, 0, -180);
    APainter.drawPath(body);
    APainter.setBrush(AColor.lighter(135));
    APainter.drawEllipse(top);
    APainter.setPen(Stroke(White, 3));
    APainter.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree, unlike QPainterPath::arcTo above, which takes degrees.
    // Start 180 and span 180 give the lower half, so the bands curve like the drum's bottom,
    // centred at y 42 and 59.
    APainter.drawArc(QRectF(14, 32, 62, 20), 180 * 16, 180 * 16);
    APainter.drawArc(QRectF(14, 49, 62, 20), 180 * 16, 180 * 16);
}

void Badge(QPainter &APainter, const QColor &AColor)
{
    // The circle is centred at (85,73) with radius 23, and the white outline separates it from the
    // drum. Callers call it after Drum so it lies on top, and they centre their marks on x 85.
    APainter.setPen(QPen(White, 4));
    APainter.setBrush(AColor);
    APainter.drawEllipse(QRectF(62, 50, 46, 46));
}
} // namespace

int main(int argc, char **argv)
{
    // The event loop is never started, and all pictures are drawn one after another before main
    // returns.
    QGuiApplication app(argc, argv);
    // Without an argument, pictures are written to the current directory.
    Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    Draw(QStringLiteral("minimize"), 32, 32, [](QPainter &p) {
        p.setPen(Stroke(Grey, 3));
        p.drawLine(QPointF(8, 17), QPointF(24, 17));
    });
    Draw(QStringLiteral("close"), 32, 32, [](QPainter &p) {
        p.setPen(Stroke(Grey, 3));
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
    });
    Draw(QStringLiteral("home"), 64, 64, [](QPainter &p) { House(p, White); });
    // An alpha of 120 out of 255 leaves the house about 47 percent opaque on the transparent
    // canvas.
    Draw(QStringLiteral("home_disabled"), 64, 64, [](QPainter &p) { House(p, QColor(255, 255, 255, 120)); });
    Draw(QStringLiteral("help"), 64, 64, [](QPainter &p) {
        p.setPen(Stroke(White, 5));
        p.drawEllipse(QRectF(7, 7, 50, 50));
        QPainterPath hook;
        hook.moveTo(24, 25);
        hook.cubicTo(24, 14, 42, 14, 41, 25);
        hook.cubicTo(40, 32, 32, 31, 32, 39);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(White);
        p.drawEllipse(QPointF(32, 47), 3.5, 3.5);
    });
    Draw(QStringLiteral("save"), 64, 64, [](QPainter &p) {
        // Back to the list, keeping what was typed.
        p.setPen(Stroke(White, 5));
        p.drawLine(QPointF(10, 32), QPointF(54, 32));
        p.drawLine(QPointF(10, 32), QPointF(24, 18));
        p.drawLine(QPointF(10, 32), QPointF(24, 46));
    });
    Draw(QStringLiteral("cancel"), 64, 64, [](QPainter &p) {
        p.setPen(Stroke(White, 5));
        p.drawEllipse(QRectF(8, 8, 48, 48));
        p.drawLine(QPointF(23, 23), QPointF(41, 41));
        p.drawLine(QPointF(41, 23), QPointF(23, 41));
    });
    Draw(QStringLiteral("add"), 36, 36, [](QPainter &p) {
        p.setPen(Stroke(Blue, 4));
        p.drawLine(QPointF(18, 7), QPointF(18, 29));
        p.drawLine(QPointF(7, 18), QPointF(29, 18));
    });
    Draw(QStringLiteral("edit"), 36, 36, [](QPainter &p) {
        // This shrinks the 64-unit drawing into the 36-pixel canvas by 0.5625. Pen widths shrink
        // too, so the 5-wide stroke comes out at about 2.8 pixels.
        p.scale(36.0 / 64, 36.0 / 64);
        Pencil(p, Blue);
    });
    Draw(QStringLiteral("edit_disabled"), 36, 36, [](QPainter &p) {
        p.scale(36.0 / 64, 36.0 / 64);
        Pencil(p, LightGrey);
    });
    Draw(QStringLiteral("delete"), 36, 36, [](QPainter &p) {
        p.scale(36.0 / 64, 36.0 / 64);
        Bin(p, Red);
    });
    Draw(QStringLiteral("delete_disabled"), 36, 36, [](QPainter &p) {
        p.scale(36.0 / 64, 36.0 / 64);
        Bin(p, LightGrey);
    });
    Draw(QStringLiteral("check"), 32, 32, [](QPainter &p) {
        p.setPen(Stroke(White, 4));
        QPainterPath tick;
        tick.moveTo(8, 17);
        tick.lineTo(14, 23);
        tick.lineTo(25, 10);
        p.drawPath(tick);
    });
    Draw(QStringLiteral("backup"), 120, 100, [](QPainter &p) {
        Drum(p, Blue);
        Badge(p, DarkBlue);
        // Down into the badge: data going out to a file.
        p.setPen(Stroke(White, 5));
        p.drawLine(QPointF(85, 61), QPointF(85, 84));
        p.drawLine(QPointF(75, 74), QPointF(85, 84));
        p.drawLine(QPointF(95, 74), QPointF(85, 84));
    });
    Draw(QStringLiteral("restore"), 120, 100, [](QPainter &p) {
        Drum(p, Blue);
        Badge(p, QColor(0x3F, 0xA6, 0x6B));
        // A turning arrow: data coming back.
        p.setPen(Stroke(White, 5));
        // The circle has centre (85,73) and radius 13. The arc starts at the top (90 degrees) and
        // turns 270 degrees counter-clockwise, ending at the right side. The chevron's tip at
        // (85,60) is the arc's start, opening rightward so it points the way the arc leaves.
        p.drawArc(QRectF(72, 60, 26, 26), 90 * 16, 270 * 16);
        p.drawLine(QPointF(85, 60), QPointF(93, 54));
        p.drawLine(QPointF(85, 60), QPointF(93, 66));
    });
    return 0;
}
