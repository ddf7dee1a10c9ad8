﻿UT! ��]hea';
