#pragma once
int widgets();
