// Continuous local time: localtime, ctime and mktime forms whose local time
// never runs backwards at the switch from daylight-saving back to standard
// time. Around such a switch (the double interval: d seconds before it to d
// seconds after, d the offset difference) local time runs at half speed, so
// the repeated hour is spread over both. The mode (on unless the profile
// parameter "zdate/DSTswitch_contloctime" is exactly "off") is read once; a
// change of it never takes effect inside a double interval.
//
// localtime_cont, ctime_cont and mktime_cont keep static results and are not
// safe for concurrent use; the _r forms are. No locks.
#pragma once

#include <ctime>

typedef const char* (*CONTLOCT_PARAM_FUNC)(const char* name);

struct tm* localtime_cont(const time_t* t);
struct tm* localtime_cont_r(const time_t* t, struct tm* res);
char* ctime_cont(const time_t* t);
char* ctime_cont_r(const time_t* t, char* res);   // res: at least 26 bytes
time_t mktime_cont(struct tm* tm_in);

// 1 inside a double interval, 0 outside, -1 when the system cannot convert.
int IsDoubleInterval(time_t t);
int IsDoubleInterval_GetInterval(time_t t, time_t* Start_DoubleInterval,
                                 time_t* End_DoubleInterval);
// Second stage: t's local time `_tm`, the offset difference `offset` > 0.
int GetDoubleInterval(time_t t, const struct tm* _tm, time_t offset,
                      time_t* Start_DoubleInterval, time_t* End_DoubleInterval);
int IsDst(time_t t);

// 1 on, 2 off.
int getPPContTime();
int abSet_contloctime(const char* name, const char* value);
int abTest_contloctime(const char* name, const char* value);
void ContLoct_Init(CONTLOCT_PARAM_FUNC fptr);
