-- head;
# more
/* x; */ SELECT 1;
DELIMITER ;;
CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN
  SET @a = 1;
END ;;
delimiter $$
SELECT 1; SELECT 2$$
DELIMITER '//'
SELECT '//' //
DELIMITER ;
/*!40101 SET NAMES utf8mb4 */;
/*M!100101 SET x=1 */;
SELECT "a;b", `c;d`, 1--1;
SELECT 1 -- no; end
;
