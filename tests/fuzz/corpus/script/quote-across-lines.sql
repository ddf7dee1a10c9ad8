INSERT INTO t VALUES ('a;
b;
');SELECT 'it''s', "x""y";
SELECT
2