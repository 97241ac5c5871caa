#pragma once
#include <QString>
QString stateName();
