SET NAMES utf8mb4;
SET FOREIGN_KEY_CHECKS=0;
SET SQL_MODE = "NO_AUTO_VALUE_ON_ZERO";
SET time_zone = '+00:00';


DROP TABLE IF EXISTS `s`;

CREATE SEQUENCE `s` start with 1 minvalue 1 maxvalue 9223372036854775806 increment by 1 nocache nocycle ENGINE=InnoDB;
DO SETVAL(`s`, 3, 0);

DROP TABLE IF EXISTS `t`;

CREATE TABLE `t` (
  `id` int(11) NOT NULL DEFAULT nextval(`s`),
  `s` varchar(20) DEFAULT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT INTO `t` ( `id`, `s`)
VALUES ('1', 'a\'b;'),
('2', NULL);

SET SQL_MODE = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION';
DELIMITER ;;
CREATE DEFINER=`vaultrix`@`127.0.0.1` trigger tr before insert on t for each row set new.s = concat(new.s, ';');;
DELIMITER ;
SET SQL_MODE = "NO_AUTO_VALUE_ON_ZERO";

DROP FUNCTION IF EXISTS `twice`;
SET SQL_MODE = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION';
DELIMITER ;;
CREATE DEFINER=`vaultrix`@`127.0.0.1` FUNCTION `twice`(x int) RETURNS int(11)
    DETERMINISTIC
return x*2;;
DELIMITER ;
SET SQL_MODE = "NO_AUTO_VALUE_ON_ZERO";

DROP TABLE IF EXISTS `v`;
DROP VIEW IF EXISTS `v`;

CREATE VIEW `v` AS SELECT 1 AS `id`, 1 AS `d`;

DROP VIEW IF EXISTS `v`;

CREATE ALGORITHM=UNDEFINED DEFINER=`vaultrix`@`127.0.0.1` SQL SECURITY DEFINER VIEW `v` AS select `t`.`id` AS `id`,`twice`(`t`.`id`) AS `d` from `t`;

-- Vaultrix manifest 1
-- table: {"name":"t","rows":2,"hash":"9a2abab50c36bffd9d7fd0d60121db72"}
-- objects: {"views":1,"triggers":1,"routines":1,"events":0,"sequences":1}
-- body: {"bytes":1662,"xxh3":"b50ef6ed60930a49c0262ecbd93253f2"}
-- Vaultrix backup complete
