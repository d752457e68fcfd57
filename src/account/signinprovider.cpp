/*
 * Anchors the sign-in interface's virtual destructor in one translation unit.
 */
#include "signinprovider.h"

SignInProvider::~SignInProvider() = default;
