-- A script written by hand: stored programs between DELIMITER lines of three kinds.
CREATE TABLE counters (name VARCHAR(20) PRIMARY KEY, n INT NOT NULL DEFAULT 0);
INSERT INTO counters VALUES ('a', 1), ('b;//$$', 2);

DELIMITER //
CREATE PROCEDURE bump(IN which VARCHAR(20))
BEGIN
  UPDATE counters SET n = n + 1 WHERE name = which;
  SELECT n FROM counters WHERE name = which;
END //
DELIMITER ;

DELIMITER $$
CREATE FUNCTION total() RETURNS INT
READS SQL DATA
BEGIN
  DECLARE s INT;
  SELECT SUM(n) INTO s FROM counters;
  RETURN s;
END$$
DELIMITER ;

delimiter ;;
CREATE TRIGGER counters_bi BEFORE INSERT ON counters FOR EACH ROW
BEGIN
  IF NEW.n < 0 THEN SET NEW.n = 0; END IF;
END;;
delimiter ;
INSERT INTO counters VALUES ('c', -5); -- ; and a comment
CALL bump('a');
