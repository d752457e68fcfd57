#pragma once

//! What could be read of a stored value: every part of it that decodes, and whether that was all of it.
template <typename T> struct PartlyRead
{
    T value {};
    bool complete = true;
};
