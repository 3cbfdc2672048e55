// The four fonts the dials write with: settings for cv::putText, set once at
// start-up and only read afterwards.
#pragma once

struct DialFont {
    int face;                // Hershey face, as cv::HersheyFonts
    double horizontalScale;
    double verticalScale;    // cv::putText takes one scale; both are 0.5 here
    double shear;
    int thickness;
    int lineType;            // 16: anti-aliased
};

extern DialFont labelFontOutline;
extern DialFont labelFont;
extern DialFont valueFontOutline;
extern DialFont valueFont;

void DialFont_init(DialFont *font, int face, double horizontalScale, double verticalScale,
                   double shear, int thickness, int lineType);

// Sets up the four fonts, in the order labelFont, labelFontOutline,
// valueFont, valueFontOutline.
void DialFonts_init(void);
