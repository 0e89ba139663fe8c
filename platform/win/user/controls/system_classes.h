// The window classes every process has without registering them: the controls and the dialog
// class "#32770".  Registered once, on the first look-up of any class.
#pragma once

namespace qv::user {

void EnsureSystemClasses();

}  // namespace qv::user
