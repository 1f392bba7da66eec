// The failure code an operation ends with, 0 when it ends without one.
#pragma once

#include "platform/failure.h"

namespace telvaro::test {

template <class Operation>
int failureOf(Operation&& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}

}  // namespace telvaro::test
