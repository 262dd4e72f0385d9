/*
 * next counts modulo 30 until the counter first wraps to 0, which stops the animation, then counts
 * modulo 4; the frame is the counter modulo 4. With the counter starting at 1, the first run shows
 * steps 1 to 29 and then 0.
 */
#include "gui/IconAnimation.h"

IconAnimation::Step IconAnimation::next() {
    Step step{i_ % 4, false};
    int period = max_ ? 4 : 30;
    if (i_ == 0) {
        step.stop = true;
        max_ = true;
        period = 4;
    }
    i_ = (i_ + 1) % period;
    return step;
}
