INSERT INTO!t V[Logging]ALUES`('a;
0;
' ('a;
b3"Connection Descriptio "CT*ì