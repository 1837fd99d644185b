#pragma once

namespace station {

// What the operator hears when a port's download ends, so a result is noticed without looking.
class ResultSound {
public:
    enum class Sound { Pass, Fail };

    virtual ~ResultSound() = default;
    // Starts the sound and returns at once; a sound that cannot be played is no error.
    virtual void Play(Sound sound) = 0;
};

} // namespace station
