// IconAnimation: the frame sequence of the menu-bar icon's animation, without window headers. The first
// animation of the program shows 30 steps, every later one 4; each ends on frame 0. Main thread only.
#pragma once

class IconAnimation {
public:
    struct Step {
        int frame;  // the frame to show (0 to 3)
        bool stop;  // the animation ends with this step
    };
    // One timer tick.
    Step next();

private:
    int i_ = 1;          // the index of the next frame to show
    bool max_ = false;   // true once the first animation has ended
};
