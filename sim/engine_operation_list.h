// The one list of the digital operations that have threaded handlers: the ALU
// codes 0..7 in their order, then the conditional subtract (SUB under CND n or
// CNDS). The Operation enum, handler_for and the build's object of handlers per
// operation (sim/CMakeLists.txt reads the names from the #define line below) all
// come from it. Internal to the engine.
#pragma once

#define SIM_OPERATIONS(X) X(Xor) X(And) X(Lim) X(Abs) X(Aba) X(Sub) X(Add) X(Lda) X(ConditionalSub)

// For the lists written as X-macros of names: an enumerator each, and their count
// (`0 SIM_LIST(SIM_LIST_COUNT)`).
#define SIM_LIST_ENUMERATOR(name) name,
#define SIM_LIST_COUNT(name) +1
