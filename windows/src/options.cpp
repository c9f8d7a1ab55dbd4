/*
 * Defines the host's option table: the eight options of the built-in face, each with its kind and
 * default value, its name and its label.
 */
#include "options.h"

namespace quillmere::windows {

using core::OptionKind;

// Each entry gives the kind with its default, then the option's name, then the label its dialog
// row shows; the array's size of 8 must match the declaration in the header.
const std::array<core::OptionSpec, 8> OPTIONS{{
    {OptionKind::Color{core::Rgb{0, 0, 0}}, "backgroundcolor", "Background color"},
    {OptionKind::Boolean{true}, "seconds", "Seconds"},
    {OptionKind::TimeFormat{core::TimeFormat::Auto}, "timeformat", "Time format"},
    {OptionKind::Boolean{true}, "countdown", "Days until Christmas"},
    {OptionKind::Boolean{true}, "lights", "Lights"},
    {OptionKind::Boolean{true}, "snow", "Falling snow"},
    {OptionKind::Boolean{false}, "wave", "Wave every minute"},
    {OptionKind::Number{90, 50, 100}, "size", "Size, %"},
}};

}  // namespace quillmere::windows
