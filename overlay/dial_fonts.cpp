// The four dial fonts. They live for the whole run and are only read once
// start-up has filled them in; nothing about them needs releasing.
#include "overlay/dial_fonts.h"

#include <opencv2/imgproc.hpp>

DialFont labelFontOutline;
DialFont labelFont;
DialFont valueFontOutline;
DialFont valueFont;

void DialFont_init(DialFont *font, int face, double horizontalScale, double verticalScale,
                   double shear, int thickness, int lineType)
{
    font->face = face;
    font->horizontalScale = horizontalScale;
    font->verticalScale = verticalScale;
    font->shear = shear;
    font->thickness = thickness;
    font->lineType = lineType;
}

void DialFonts_init(void)
{
    // The thin black stroke (thickness 1) is drawn over the white outline
    // (thickness 2) of the same text, so the text reads on light and dark
    // camera images alike.
    DialFont_init(&labelFont, cv::FONT_HERSHEY_SIMPLEX, 0.5, 0.5, 0.0, 1, cv::LINE_AA);
    DialFont_init(&labelFontOutline, cv::FONT_HERSHEY_SIMPLEX, 0.5, 0.5, 0.0, 2, cv::LINE_AA);
    DialFont_init(&valueFont, cv::FONT_HERSHEY_SIMPLEX, 0.5, 0.5, 0.0, 1, cv::LINE_AA);
    DialFont_init(&valueFontOutline, cv::FONT_HERSHEY_SIMPLEX, 0.5, 0.5, 0.0, 2, cv::LINE_AA);
}
