// The extension's message boxes: every one carries the caption found at load, and the texts that
// name a failure show its HRESULT as eight upper-case hexadecimal digits.
#pragma once

#include <string>

#include <windows.h>

// Shows `text` with the extension's caption and `style` (icon and buttons); the button chosen.
int ShowExtensionMessage(HWND owner, const std::string& text, UINT style);

// The session error: objectsErrorText, a line break and "Error: " with the HRESULT, stop icon.
void ShowSessionError(HWND owner, HRESULT hr);

// String `id` of the extension (one of the failure texts holding "%08X"), formatted with `hr` and
// shown with the information icon.  Nothing is shown when the string is missing.
void ShowStringWithError(HWND owner, UINT id, HRESULT hr);

// String `id` of the extension, at most 255 bytes; empty when it is missing.
std::string ExtensionString(UINT id);

// "%08X" of an HRESULT.
std::string HresultText(HRESULT hr);
