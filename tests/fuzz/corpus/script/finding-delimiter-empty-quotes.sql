SLECT L / 1;
DELiMITER E 1;
DELiMITER ""SQL Host 1;
D''iMITER ""ÿÿÿÿÿÿÿ'i?t''s', "x""y";
S
;)SELECT 'It''sName"Conne E