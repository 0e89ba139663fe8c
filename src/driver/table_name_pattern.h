// Matching a table name against the engine's name pattern, in the manner of a SQL LIKE test.
//
// "%" matches any run of characters (none included), "_" any one character, and every other
// character itself without regard to case (compared after the C library's lower-case
// conversion).  There is no escape character, and the whole name must be consumed.
#pragma once

bool MatchTableName(const char* name, const char* pattern);
