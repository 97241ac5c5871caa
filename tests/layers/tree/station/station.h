#pragma once
int station();
