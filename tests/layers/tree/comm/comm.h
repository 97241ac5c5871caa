#pragma once
int comm();
