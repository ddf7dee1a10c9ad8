-- Adminer 4.8.1 MySQL 8.0.36 dump

SET NAMES utf8;
SET time_zone = '+00:00';
SET foreign_key_checks = 0;
SET sql_mode = 'NO_AUTO_VALUE_ON_ZERO';

SET NAMES utf8mb4;

DELIMITER ;;

CREATE FUNCTION `twice`(`x` int) RETURNS int
    DETERMINISTIC
RETURN x * 2;;

DELIMITER ;

DROP TABLE IF EXISTS `notes`;
CREATE TABLE `notes` (
  `id` int NOT NULL AUTO_INCREMENT,
  `body` text COLLATE utf8mb4_0900_ai_ci NOT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_ai_ci;

INSERT INTO `notes` (`id`, `body`) VALUES
(1,	'first'),
(2,	'tab\tand ''quote'';;');

DELIMITER ;;

CREATE TRIGGER `notes_bi` BEFORE INSERT ON `notes` FOR EACH ROW
SET NEW.body = TRIM(NEW.body);;

DELIMITER ;

-- 2024-05-14 10:31:07
