// Learning the value-text glyphs and writing with them.
#include "overlay/dial_glyphs.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/pixel_map.h"

namespace {

const char glyphCharacters[] = " -.0123456789";
enum { GLYPH_COUNT = sizeof glyphCharacters - 1, PASS_COUNT = 3 };

// A character is learned alone in a small image, far enough from its edges
// that no stroke is clipped.
const cv::Size learningSize(64, 64);
const cv::Point learningOrigin(20, 40);

struct Glyph {
    int usable;        // learned, and its advance a whole number of pixels
    int advance;       // pixels from its origin to the next character's
    PixelMap pass[PASS_COUNT];
};

struct GlyphSet {
    int prepared;
    Glyph glyph[GLYPH_COUNT];
};
GlyphSet glyphSet;

struct GlyphDrawing {
    char text[2];
    DialTextPass pass;
};

void DialGlyphs_drawAlone(cv::Mat &image, const void *context)
{
    const GlyphDrawing *drawing = static_cast<const GlyphDrawing *>(context);
    Dial_drawValueTextPass(image, drawing->text, learningOrigin, drawing->pass);
}

const Glyph *DialGlyphs_find(char character)
{
    const char *place = character != '\0' ? std::strchr(glyphCharacters, character) : nullptr;
    if (place == nullptr)
        return nullptr;
    const Glyph &glyph = glyphSet.glyph[place - glyphCharacters];
    return glyph.usable ? &glyph : nullptr;
}

// cv::putText advances by the character's width in font units times the
// scale in 16-bit fixed point; only a whole number of pixels keeps the
// next character's strokes where a lone one puts them.
int DialGlyphs_advance(char character, int *advance)
{
    const char text[2] = {character, '\0'};
    int baseline = 0;
    const int units = cv::getTextSize(text, valueFont.face, 1.0, 0, &baseline).width;
    const long fixedScale = cvRound(valueFont.verticalScale * 65536.0);
    if (units * fixedScale % 65536 != 0)
        return 0;
    *advance = (int)(units * fixedScale / 65536);
    return 1;
}

void DialGlyphs_learn(Glyph *glyph, char character)
{
    glyph->usable = DialGlyphs_advance(character, &glyph->advance);
    const cv::Rect whole(0, 0, learningSize.width, learningSize.height);
    for (int pass = 0; pass < PASS_COUNT && glyph->usable; pass++) {
        GlyphDrawing drawing = {{character, '\0'}, (DialTextPass)pass};
        glyph->usable = PixelMap_learn(&glyph->pass[pass], learningSize, whole, learningOrigin,
                                       DialGlyphs_drawAlone, &drawing);
    }
}

}  // namespace

void DialGlyphs_prepare(void)
{
    if (glyphSet.prepared)
        return;
    // The advances are taken from the value font: the outline pass must
    // stroke with the same face and scale.
    int sameFace = valueFont.face == valueFontOutline.face &&
                   valueFont.verticalScale == valueFontOutline.verticalScale;
    for (int place = 0; place < GLYPH_COUNT; place++) {
        DialGlyphs_learn(&glyphSet.glyph[place], glyphCharacters[place]);
        glyphSet.glyph[place].usable &= sameFace;
    }
    glyphSet.prepared = 1;
}

int DialGlyphs_canWrite(const cv::Mat &image, const char *text, cv::Point origin)
{
    if (!glyphSet.prepared)
        return 0;
    cv::Point at = origin;
    for (const char *character = text; *character != '\0'; character++) {
        const Glyph *glyph = DialGlyphs_find(*character);
        if (glyph == nullptr)
            return 0;
        for (int pass = 0; pass < PASS_COUNT; pass++) {
            if (!PixelMap_fits(glyph->pass[pass], image, at))
                return 0;
        }
        at.x += glyph->advance;
    }
    return 1;
}

void DialGlyphs_write(cv::Mat &image, const char *text, cv::Point origin, DialTextPass pass)
{
    cv::Point at = origin;
    for (const char *character = text; *character != '\0'; character++) {
        const Glyph *glyph = DialGlyphs_find(*character);
        PixelMap_apply(glyph->pass[pass], image, at);
        at.x += glyph->advance;
    }
}
