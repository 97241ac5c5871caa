#pragma once
int records();
